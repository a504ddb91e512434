module alu(input a);
  function int add(int a, int b);
    return a + b;
  endfunction : add

  task reset_all;
    $display("reset");
  endtask

  counter #(.W(8)) u1 (.clk(clk));
  initial begin
    $display("x = %d", add(1, 2));
    $finish;
  end
endmodule

function int add(int a, int b);
  return a + b;
endfunction

module outer;
  module inner;
    task t;
    endtask
  endmodule
  inner i0 ();
endmodule
